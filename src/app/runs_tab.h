// The Runs tab: a row per job, newest first, the counts since the start, the CSV export and
// the record folder.
#pragma once

#include "app/runs.h"

namespace vexlo {

struct TabServices;

// `log_reserve`: the height the log pane keeps below the tab; the table gives up height first.
void draw_runs_tab(TabServices& services, RunsState& runs, float log_reserve);

// "Export CSV…": asks where, then writes every run (oldest first) as CSV. Where it went is
// left in runs.notice for the status bar; a failure becomes a log line.
void export_runs_csv(TabServices& services, RunsState& runs);

}  // namespace vexlo
