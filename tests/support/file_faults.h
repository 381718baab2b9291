// Write faults for tests, through the trusted-file module's one seam
// (fileOpSeam): the next operation of a kind fails once with an errno, as
// a full disk or a failing device would make it; or every operation is
// counted as a step, one of which fails, or each of which is slowed down.
#ifndef TK_TESTS_SUPPORT_FILE_FAULTS_H
#define TK_TESTS_SUPPORT_FILE_FAULTS_H

#include "platform/trusted_file.h"

#include <errno.h>
#include <time.h>

namespace support {

// The steps of replacing a file, in order: create the temporary file,
// write it, flush it, rename it over the old one.
const FileOp REPLACE_STEPS[4] = { FILE_OP_CREATE, FILE_OP_WRITE, FILE_OP_SYNC_FILE, FILE_OP_RENAME };

inline FileOp failingOp = FILE_OP_WRITE;  // the kind of operation to fail
inline int failingErrno = 0;              // what it fails with; 0 once it has

inline int failOnce(FileOp op)
{
    if (op != failingOp || failingErrno == 0)
        return 0;
    int err = failingErrno;
    failingErrno = 0;
    return err;
}

// Make the next operation op fail with err (once; later ones succeed).
inline void failNextFileOp(FileOp op, int err)
{
    failingOp = op;
    failingErrno = err;
    fileOpSeam = failOnce;
}

// ---- Steps: every operation the seam sees is one --------------------------

inline int stepsTaken = 0;                // since the last failStepAt
inline int failingStep = 0;               // the step that fails with ENOSPC, 0 for none
inline void (*stepPause)(int) = nullptr;  // called before every step, null for none

inline int countStep(FileOp)
{
    stepsTaken++;
    if (stepPause)
        stepPause(stepsTaken);
    return failingStep > 0 && stepsTaken == failingStep ? ENOSPC : 0;
}

// Count the steps from now on and make the step-th fail as if the disk
// were full (0: none fails).
inline void failStepAt(int step)
{
    stepsTaken = 0;
    failingStep = step;
    fileOpSeam = countStep;
}

// Steps taken since the last failStepAt.
inline int stepsSoFar() { return stepsTaken; }

// Call pause(step) before every step from now on; a kill test slows a
// writer down with it so that its kill lands between steps.
inline void pauseAtSteps(void (*pause)(int step))
{
    stepPause = pause;
    failingStep = 0;
    fileOpSeam = countStep;
}

inline unsigned pauseSeed = 1;  // the state of pauseAWhile's sequence

// A pause of 0 to 300 microseconds, the next of a sequence that
// pauseAtRandomSteps starts.
inline void pauseAWhile(int)
{
    pauseSeed = pauseSeed * 1103515245u + 12345u;
    struct timespec wait = { 0, (long)((pauseSeed >> 8) % 300) * 1000L };
    nanosleep(&wait, nullptr);
}

// Pause a little before every step from now on, the pauses following
// seed, so that a kill at random lands between the steps of a writer.
inline void pauseAtRandomSteps(unsigned seed)
{
    pauseSeed = seed;
    pauseAtSteps(pauseAWhile);
}

// No more faults, counts or pauses: the seam off.
inline void clearFileFaults()
{
    failingErrno = 0;
    failingStep = 0;
    stepPause = nullptr;
    fileOpSeam = nullptr;
}

}  // namespace support

#endif
