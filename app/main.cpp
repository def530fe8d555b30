#include <cstdio>

int main() {
    std::puts("Brinvale Larkspan 1.0.1.3: the main window is not built yet; the PDF engine is.");
    return 0;
}
