// Linked with every object of one layer and with the layers below it, nothing else: it builds
// only while that layer calls nothing above it.
int main() { return 0; }
