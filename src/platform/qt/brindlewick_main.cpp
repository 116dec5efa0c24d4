// Entry of the desktop program (placeholder until the Qt front end lands).
int main() { return 0; }
