// Watches one X window's drawing with the DAMAGE extension and prints, after `seconds`, the
// rectangles drawn into it: how many per second, their pixels, and the distinct rectangles.
//   damage-watch <window id> <seconds> [trace seconds]
// With a trace time, each rectangle of the first seconds is printed as it comes, with its time.
#include <X11/Xlib.h>
#include <X11/extensions/damagewire.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

// These declarations stand in for libXdamage's own header. Their layout and signatures must match
// the library's, because main() reads the event storage Xlib fills through this struct.
typedef XID Damage;
typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Drawable drawable;
    Damage damage;
    int level;
    Bool more;
    Time timestamp;
    XRectangle area;
    XRectangle geometry;
} XDamageNotifyEvent;
Bool XDamageQueryExtension(Display*, int*, int*);
Damage XDamageCreate(Display*, Drawable, int);

struct Rect {
    int x, y, w, h;
    long count;
};

static double now(void)
{
    // The monotonic clock is not moved by changes to the system time, so intervals stay true.
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int byCount(const void* a, const void* b)
{
    const struct Rect *ra = a, *rb = b;
    // Puts the highest count first. Comparing avoids squeezing a difference of two longs into an
    // int.
    return ra->count < rb->count ? 1 : ra->count > rb->count ? -1 : 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: damage-watch <window> <seconds>\n");
        return 2;
    }
    // Base 0 accepts both 0x400001 and decimal ids.
    Window window = strtoul(argv[1], NULL, 0);
    double seconds = atof(argv[2]);
    double trace = argc > 3 ? atof(argv[3]) : 0;
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    int eventBase, errorBase;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
        fprintf(stderr, "no DAMAGE\n");
        return 1;
    }
    // At the raw level the server reports each drawing as it happens, so the loop never has to
    // subtract damage to get further events. XSync makes sure the request has been handled before
    // the clock starts.
    XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
    struct Rect rects[4096];
    int distinct = 0;
    long total = 0, pixels = 0, bursts = 0;
    double lastEvent = 0;
    double start = now();
    double end = start + seconds;
    int fd = ConnectionNumber(display);
    while (now() < end) {
        // Xlib's queue must be drained before select(), which sees only the socket and not events
        // already read from it.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // The server assigns extension event numbers at run time, hence the offset from
            // eventBase.
            if (event.type != eventBase + XDamageNotify)
                continue;
            const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)&event;
            double t = now();
            // A burst begins after a gap of more than 4 ms since the previous event: events at 10,
            // 12 and 20 ms make two.
            if (t - lastEvent > 0.004)
                ++bursts;
            lastEvent = t;
            if (t - start < trace)
                printf("  %8.3f %4d,%4d %4dx%-4d%s\n", t - start, d->area.x, d->area.y, d->area.width,
                       d->area.height, d->more ? " more" : "");
            ++total;
            pixels += (long)d->area.width * d->area.height;
            int i;
            for (i = 0; i < distinct; ++i)
                if (rects[i].x == d->area.x && rects[i].y == d->area.y && rects[i].w == d->area.width
                    && rects[i].h == d->area.height)
                    break;
            // A new rectangle enters with count 0 and is counted just below. Once the table is
            // full, further new ones still add to the totals but are not listed.
            if (i == distinct && distinct < 4096)
                rects[distinct++] = (struct Rect){d->area.x, d->area.y, d->area.width, d->area.height, 0};
            if (i < distinct)
                ++rects[i].count;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        // Set afresh on each pass because select() may change it. The 50 ms limit lets the loop
        // notice the end time when nothing is drawn.
        struct timeval wait = {0, 50000};
        select(fd + 1, &set, NULL, NULL, &wait);
    }
    printf("damage: %.1f rectangles/s, %.1f bursts/s, %.0f pixels/s over %.0f s\n", total / seconds,
           bursts / seconds, pixels / seconds, seconds);
    qsort(rects, distinct, sizeof rects[0], byCount);
    // Lists at most the 40 most frequent rectangles.
    for (int i = 0; i < distinct && i < 40; ++i)
        printf("  %4d,%4d %4dx%-4d %7.2f/s\n", rects[i].x, rects[i].y, rects[i].w, rects[i].h, rects[i].count / seconds);
    return 0;
}
