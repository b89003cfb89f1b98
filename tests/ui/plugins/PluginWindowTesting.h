#pragma once

// The plug-in window tests' set-up beside PluginTesting.h's Session: the window
// a plug-in has, and a built-in plug-in with an editor of a chosen size on the
// first insert.

#include "PluginTesting.h"

#include "engine/hosting/PluginCache.h"
#include "ui/plugins/PluginHeader.h"
#include "ui/plugins/PluginPresets.h"
#include "ui/plugins/PluginWindow.h"

#include "app/shell/WindowOwner.h"
#include "ui/kit/NativeKeys.h"

#include "tests/support/XWindows.h"
#include "engine/model/Edit.h"

#include <cstdlib>
#include <functional>
#include <variant>
#include <thread>

namespace
{
PluginWindow* windowOf (engine::Plugin& p) { return PluginWindows::windowOf (p); }

engine::Plugin::Ptr builtIn (Session& s, int w, int h, int params = 3, bool hasEditor = true)
{
    auto state = engine::Plugin::create (EditorTestPlugin::xmlTypeName);
    state.setProperty ("editorW", w, nullptr).setProperty ("editorH", h, nullptr)
         .setProperty ("params", params, nullptr).setProperty ("hasEditor", hasEditor, nullptr);
    auto* track = s.getMixer().getInsertTrack (1);
    return track != nullptr ? track->pluginList.insertPlugin (state, 0) : nullptr;
}
} // namespace
