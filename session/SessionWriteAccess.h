#pragma once

// Included by a file that writes the Session's records (Session::editModel):
// the Session's parts, the document, undo, the imports and tests. The views
// read the model and change it through the operations, so no file of ui/ or
// app/ includes this (the edit-door test of the build checks it).

#include "session/Session.h"

struct SessionWriteAccess
{
};
