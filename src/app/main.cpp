#include "app/program.h"
#include "platform/platform_info.h"
#include "state/standard_streams.h"

int main(int argc, char** argv) {
    // Closed standard descriptors are filled first, so that the signals'
    // pipe never takes the number of one.
    protectStandardStreams();
    holdEndSignals();
    return finishStandardOutput(programMain(argc, argv));
}
