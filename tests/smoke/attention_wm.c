/* A stand-in for a window manager, as far as a request for attention goes: it announces
 * the EWMH hints (_NET_SUPPORTING_WM_CHECK, and _NET_SUPPORTED with _NET_WM_STATE and
 * _NET_WM_STATE_DEMANDS_ATTENTION) that a program reads when it starts, then prints every
 * _NET_WM_STATE request sent to the root window, one line each:
 *   state 0x<window> <action: 0 remove, 1 add, 2 toggle> <atom name>
 * after a first line "ready". Runs until killed. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "attention_wm: no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d);
  Window check = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  Atom wm_check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom supported[2] = {state, XInternAtom(d, "_NET_WM_STATE_DEMANDS_ATTENTION", False)};
  XChangeProperty(d, root, wm_check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
  XChangeProperty(d, check, wm_check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
  XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  (unsigned char*)supported, 2);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != ClientMessage || e.xclient.message_type != state) continue;
    char* name = XGetAtomName(d, (Atom)e.xclient.data.l[1]);
    printf("state 0x%lx %ld %s\n", (unsigned long)e.xclient.window, e.xclient.data.l[0], name ? name : "?");
    fflush(stdout);
    if (name) XFree(name);
  }
}
