#include "app/program.h"
#include "platform/platform_info.h"
#include "state/standard_streams.h"

int main(int argc, char** argv) {
    holdEndSignals();
    protectStandardStreams();
    return finishStandardOutput(programMain(argc, argv));
}
