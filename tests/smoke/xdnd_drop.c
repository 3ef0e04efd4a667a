/* Drops files on an X11 window the way a file manager does: as the source of an XDND
 * drag (protocol version 5) that offers text/uri-list. It announces the drag (XdndEnter),
 * moves it to a point of the window (XdndPosition), waits for the window to accept it
 * (XdndStatus), drops (XdndDrop), hands over the list when the window asks for the
 * selection, and waits for the window to say it is done (XdndFinished).
 *   xdnd_drop WINDOW-ID X Y ITEM...   (DISPLAY from the environment)
 * X and Y are in the window's own pixels. An ITEM holding "://" is sent as it is; any other
 * is a path, sent as a file:// URI with every byte outside the URI's unreserved set
 * percent-encoded. Exits 0 when the window took the drop, 1 otherwise, 2 on bad usage. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display* display;
static Window source, target;
static Atom xdnd_enter, xdnd_position, xdnd_status, xdnd_drop, xdnd_finished, xdnd_selection, action_copy, uri_list;

static int fail(const char* why) {
  fprintf(stderr, "xdnd_drop: %s\n", why);
  return 1;
}

static void send_to_target(Atom type, long l1, long l2, long l3, long l4) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)source;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

/* The next event for the source window, or 0 after ten seconds without one. */
static int next_event(XEvent* event) {
  const time_t give_up = time(NULL) + 10;
  for (;;) {
    while (XPending(display)) {
      XNextEvent(display, event);
      if (event->xany.window == source) return 1;
    }
    if (time(NULL) >= give_up) return 0;
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 100);
  }
}

static void append_uri(char** list, size_t* length, const char* item) {
  static const char hex[] = "0123456789ABCDEF";
  const int raw = strstr(item, "://") != NULL;
  *list = realloc(*list, *length + 3 * strlen(item) + 16);
  char* out = *list + *length;
  if (!raw) out += sprintf(out, "file://");
  for (const unsigned char* p = (const unsigned char*)item; *p; ++p) {
    const int plain = raw || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
                      strchr("-._~/", *p) != NULL;
    if (plain) {
      *out++ = (char)*p;
    } else {
      *out++ = '%';
      *out++ = hex[*p >> 4];
      *out++ = hex[*p & 15];
    }
  }
  *out++ = '\r';
  *out++ = '\n';
  *length = (size_t)(out - *list);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: xdnd_drop WINDOW-ID X Y ITEM...\n");
    return 2;
  }
  display = XOpenDisplay(NULL);
  if (!display) return fail("cannot open the display");
  target = (Window)strtoul(argv[1], NULL, 0);
  const int x = atoi(argv[2]), y = atoi(argv[3]);
  char* list = NULL;
  size_t length = 0;
  for (int i = 4; i < argc; ++i) append_uri(&list, &length, argv[i]);

  const Atom xdnd_aware = XInternAtom(display, "XdndAware", False);
  xdnd_enter = XInternAtom(display, "XdndEnter", False);
  xdnd_position = XInternAtom(display, "XdndPosition", False);
  xdnd_status = XInternAtom(display, "XdndStatus", False);
  xdnd_drop = XInternAtom(display, "XdndDrop", False);
  xdnd_finished = XInternAtom(display, "XdndFinished", False);
  xdnd_selection = XInternAtom(display, "XdndSelection", False);
  action_copy = XInternAtom(display, "XdndActionCopy", False);
  uri_list = XInternAtom(display, "text/uri-list", False);

  /* A window takes drops only when it says so, with the highest version it speaks. */
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* aware = NULL;
  if (XGetWindowProperty(display, target, xdnd_aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &aware) !=
          Success ||
      count != 1)
    return fail("the window does not announce XdndAware");
  const long version = *(long*)aware < 5 ? *(long*)aware : 5;
  XFree(aware);
  if (version < 2) return fail("the window's XDND version is below 2, which has no XdndFinished");

  const Window root = DefaultRootWindow(display);
  source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, xdnd_selection, source, CurrentTime);
  if (XGetSelectionOwner(display, xdnd_selection) != source) return fail("cannot own the XdndSelection");
  int root_x = 0, root_y = 0;
  Window child;
  XTranslateCoordinates(display, target, root, x, y, &root_x, &root_y, &child);

  send_to_target(xdnd_enter, version << 24, (long)uri_list, None, None);
  send_to_target(xdnd_position, 0, ((long)root_x << 16) | root_y, CurrentTime, (long)action_copy);
  XEvent event;
  for (;;) {
    if (!next_event(&event)) return fail("no XdndStatus from the window");
    if (event.type == ClientMessage && event.xclient.message_type == xdnd_status) break;
  }
  if ((Window)event.xclient.data.l[0] != target) return fail("an XdndStatus from another window");
  if (!(event.xclient.data.l[1] & 1)) return fail("the window does not accept text/uri-list here");

  send_to_target(xdnd_drop, 0, CurrentTime, 0, 0);
  int handed_over = 0;
  for (;;) {
    if (!next_event(&event))
      return fail(handed_over ? "no XdndFinished from the window" : "the window never asked for the list");
    if (event.type == SelectionRequest) {
      XSelectionRequestEvent* request = &event.xselectionrequest;
      XEvent reply;
      memset(&reply, 0, sizeof reply);
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request->requestor;
      reply.xselection.selection = request->selection;
      reply.xselection.target = request->target;
      reply.xselection.time = request->time;
      reply.xselection.property = None;
      if (request->selection == xdnd_selection && request->target == uri_list && request->property != None) {
        XChangeProperty(display, request->requestor, request->property, uri_list, 8, PropModeReplace,
                        (const unsigned char*)list, (int)length);
        reply.xselection.property = request->property;
        handed_over = 1;
      }
      XSendEvent(display, request->requestor, False, NoEventMask, &reply);
      XFlush(display);
    } else if (event.type == ClientMessage && event.xclient.message_type == xdnd_finished) {
      if (!handed_over) return fail("XdndFinished before the list was asked for");
      /* Bit 0 says the drop was taken; GLFW puts the list's length in the whole field, so
       * any bit counts. */
      if (event.xclient.data.l[1] == 0) return fail("the window did not take the drop");
      break;
    }
  }
  free(list);
  XDestroyWindow(display, source);
  XCloseDisplay(display);
  return 0;
}
