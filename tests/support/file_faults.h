// Write faults for tests, through the trusted-file module's one seam
// (fileOpSeam): the next operation of a kind fails once with an errno, as
// a full disk or a failing device would make it.
#ifndef TK_TESTS_SUPPORT_FILE_FAULTS_H
#define TK_TESTS_SUPPORT_FILE_FAULTS_H

#include "platform/trusted_file.h"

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

// No more faults: the seam off.
inline void clearFileFaults()
{
    failingErrno = 0;
    fileOpSeam = nullptr;
}

}  // namespace support

#endif
