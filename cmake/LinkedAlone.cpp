// The main of a program that links one library whole (vantric_link_alone in Vantric.cmake): it
// is built, never run; linking it is the check.
int main() { return 0; }
