/*
 * Hands the arguments to a `CommandLine` and returns its exit status.
 */
#include "app/CommandLine.h"

int main(int argc, char** argv) {
    return CommandLine().run(argc, argv);
}
