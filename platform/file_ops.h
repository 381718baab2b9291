// The real operations of the trusted-file writers (writeFileAtomically and
// tkins's staged files), reported one by one to a hook that tests set, so
// that a test sees a missing fsync or a rename before the data are flushed.
#ifndef TK_PLATFORM_FILE_OPS_H
#define TK_PLATFORM_FILE_OPS_H

enum FileOp {
    FILE_OP_WRITE = 'w',      // a write(2) that wrote bytes of the new file
    FILE_OP_SYNC_FILE = 'f',  // the new file flushed to the disk (fsync)
    FILE_OP_RENAME = 'r',     // the new file put in its place (rename, or link)
    FILE_OP_SYNC_DIR = 'd',   // the directory flushed after it (fsync)
};

// Tests only: called after each operation that succeeded; null (the
// default) turns it off.
extern void (*fileOpHook)(FileOp op);

// Report op to the hook, if one is set.
void countFileOp(FileOp op);

#endif
