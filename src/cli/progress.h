// A progress line on standard error while images are read whole: files done
// of all and bytes read. Only on a terminal, and only once a run has taken a
// while; a row written to the same terminal first clears the line.
#ifndef VELDRAM_PROGRESS_H
#define VELDRAM_PROGRESS_H

// shown: whether to show anything at all in this run.
void startProgress(bool shown, int files);
void showBytesRead(unsigned bytes);
void showFileDone();
// Clears the line, so that what follows on the terminal starts at its left.
void hideProgress();

#endif
