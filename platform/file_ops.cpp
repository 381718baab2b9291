// The test hook on the trusted-file writers' operations; see file_ops.h.
#include "platform/file_ops.h"

void (*fileOpHook)(FileOp op) = nullptr;

void countFileOp(FileOp op)
{
    if (fileOpHook)
        fileOpHook(op);
}
