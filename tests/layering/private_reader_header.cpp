// Built only by its test, which expects this include to fail: the readers'
// shared header is private to the imaging library.
#include "pixoran/imaging/picture_loader.h"
#include "readers.h"
