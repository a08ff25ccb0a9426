/*
 * Defines the destructor out of line for the abstract piece.
 */
#include "mmapi/qel-sbtpiecefile.h"

QEL_SbtPieceFile::~QEL_SbtPieceFile() = default;
