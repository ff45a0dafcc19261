// veldor-batch: registers whole data sets, on this machine or on a Slurm cluster, and reports them.

#include "tools/veldor-batch/batch_commands.h"

#include <iostream>

int main(int argc, char** argv) { return veldor::batch::runBatchCommand(argc, argv, std::cout, std::cerr); }
