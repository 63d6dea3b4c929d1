#pragma once

// How the list server writes text into its log. A client's texts (a user name, a query's class
// name) are written escaped and cut, so that they can neither forge a line of their own nor fill
// the disk: every byte a reader might not show as text, the backslash and the double quote as
// \xNN, at most kMaxLoggedTextLength bytes, and a cut text followed by its length. Every line
// passes through LogLine as well, which escapes what a caller did not and cuts a line that is too
// long, so a line of the log is one line for every reader.
//
// Bytes shown as text are printable ASCII and well-formed UTF-8 characters; escaped are control
// bytes (C0, DEL), C1 controls (U+0080 to U+009F), characters a reader obeys without showing them
// (U+2028 and U+2029, the line and paragraph separators; the bidi marks, embeddings, overrides and
// isolates such as U+202E; zero-width characters and U+FEFF), and every byte of a malformed,
// overlong or surrogate sequence.

#include <cstddef>
#include <string>
#include <string_view>

// The most bytes of one client text that a line holds, escapes included.
inline constexpr size_t kMaxLoggedTextLength = 200;
// The most bytes of one line, its time stamp left out.
inline constexpr size_t kMaxLogLineLength = 2000;

// text as a line may hold it: escaped, and cut to kMaxLoggedTextLength bytes followed by
// "... (<n> bytes)" when longer.
std::string ClientText(std::string_view text);

// line with its control bytes escaped, cut to kMaxLogLineLength bytes followed by
// "... (<n> bytes)" when longer.
std::string LogLine(std::string_view line);
