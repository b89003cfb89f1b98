#include "plugins/sarolin/editor/SarolinEditor.h"
