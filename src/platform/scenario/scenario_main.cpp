// Entry of the scenario runner (placeholder).
int main() { return 0; }
