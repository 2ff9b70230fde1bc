/*
 * Keeps the last noted check in one global record, which can replace a complete run's exit status.
 */
#include "results/validation_result.h"

#include "state/long_options.h"

ValidationResultRecord ValidationResult;

void noteValidation(const ValidationResultRecord& result) { ValidationResult = result; }

int statusAfterValidation(int status, bool complete) {
    if (ValidationResult.checked && !ValidationResult.passed && complete) {
        return kValidationFailedStatus;
    }
    return status;
}

// Value-initialising zeroes checked, so statuses pass through unchanged until the next note.
void restoreValidationDefaults() { ValidationResult = ValidationResultRecord(); }
