// The Config Editor tab: the two configuration documents (config/config_documents.h) drawn,
// edited and acted on. The actions a click triggers are the plain functions of the
// documents, so tests drive them without a window too.
#pragma once

#include "config/config_documents.h"

namespace vexlo {

struct TabServices;

// The open question, in a modal box over the whole window; nothing when none is open.
void draw_unsent_question(TabServices& services, ConfigEditorState& state);

// `log_reserve`: the height the log below the tab keeps (ToolApp::log_reserve); the editor
// gives up what it can of its own height before the log goes under it.
void draw_config_editor_tab(TabServices& services, ConfigEditorState& state, float log_reserve);

}  // namespace vexlo
