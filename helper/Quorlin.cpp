// Quorlin.exe WORKBOOK: prints the workbook to the virtual PDF printer (see QuorlinConvert.h).
#include "helper/QuorlinConvert.h"

int main(int argc, char** argv) { return brinvale::RunQuorlin(argc, argv); }
