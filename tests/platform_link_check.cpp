// Linked with every object of platform/ and nothing else: it builds only while platform/
// calls nothing above it.
int main() { return 0; }
