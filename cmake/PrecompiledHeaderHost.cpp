// The one source of a library that builds a group's precompiled header (vantric_precompile_headers
// in Vantric.cmake); the targets of the group reuse the header, and nothing links the library.
