/*
 * Hands the arguments after argv[0] to Run, whose result becomes the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/arcpack/arcpack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return arcpack::Run(args, std::cout, std::cerr);
}
