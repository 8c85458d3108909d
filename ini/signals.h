// What quarnel-ini does about signals while it may be rewriting a file.
#ifndef QUARNEL_INI_SIGNALS_H
#define QUARNEL_INI_SIGNALS_H

// SIGINT, SIGTERM and SIGHUP still end the command, but remove the
// temporary file of a rewrite in progress first (a signal ignored when the
// command started stays ignored). SIGXFSZ is ignored, so that a write beyond
// the file-size limit fails with its message and exit status 2 instead of
// killing the command. Call once, before any operation.
void HandleSignals();

#endif  // QUARNEL_INI_SIGNALS_H
