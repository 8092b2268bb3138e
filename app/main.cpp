#include "app/HarrisSIFTDemo.h"

// The command line is ignored: the file names and the parameters' defaults are fixed.
int main() {
    CHarrisSIFTDemo demo;
    return demo.Run();
}
