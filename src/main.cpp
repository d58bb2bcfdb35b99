#include "appinfo.h"
int main() { return 0; }
