// Turns one of a child's output pipes into log lines.
#pragma once

#include "platform/process.h"
#include "runner/event_channel.h"
#include "runner/live_output.h"
#include "runner/runner_event.h"

namespace vexlo {

// Reads `pipe` until it ends and sends each line as a Stdout or Stderr event. A line ends
// at LF or CRLF (a lone CR does not end it); a line that is not valid UTF-8 is sent as
// legacy_text_to_utf8 reads it, one that a read failure cut short is dropped whole; a last
// line without LF is still sent. Closes the pipe before returning. Send failures are ignored. With `live`, the line
// still open after each read is published there (its drawn part, at most a row's worth), and cleared when its line feed
// comes.
void stream_lines(PipeReader pipe, EventSender tx, OutputStream stream, LiveOutput* live = nullptr);

}  // namespace vexlo
