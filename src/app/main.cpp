/*
 * Prepares the standard streams before anything prints, and lets a failed output write replace the
 * program's exit status.
 */
#include "app/program.h"
#include "state/standard_streams.h"

int main(int argc, char** argv) {
    protectStandardStreams();
    return finishStandardOutput(programMain(argc, argv));
}
