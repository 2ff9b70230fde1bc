// --validate's outcome, noted by the frame cycle before the timed frames and
// kept for the results file and the exit status.
#pragma once

constexpr int kValidationReasonSize = 512;

struct ValidationResultRecord {
    int checked;           // a picture was checked
    int passed;
    int animationStep;     // the animation step drawn for it
    int sphereCentres;     // the probes of each kind that were compared
    int backgroundPixels;
    int textCells;
    int failedChecks;
    char reason[kValidationReasonSize];  // the first failed check; empty when passed
};

extern ValidationResultRecord ValidationResult;

// The check is done: its line is printed, and the record filled.
void noteValidation(const ValidationResultRecord& result);
// The exit status of a run that ended with status after its end: a failed
// check makes an otherwise complete run (frame limit, duration, quit) end
// with kValidationFailedStatus.
int statusAfterValidation(int status, bool complete);

void restoreValidationDefaults();
