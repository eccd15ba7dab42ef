/*
 * Pull audio output for the player's own audio engine.
 *
 * Built inside libmpv (it replaces audio/out/ao_pcm.c there, so it is
 * selected with ao=pcm). It has no write() and no get_state(), which makes it a
 * pull output: libmpv fills its buffer and waits, and our real-time render
 * callback takes the samples out with vardle_ao_read(). See vardle_ao.h.
 */

#include "config.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>

#include "audio/chmap.h"
#include "audio/format.h"
#include "osdep/timer.h"
#include "ao.h"
#include "internal.h"

#include "vardle_ao.h"

// Guards `published`. libmpv's threads wait for it; the audio thread only tries it.
static pthread_mutex_t driver_lock = PTHREAD_MUTEX_INITIALIZER;
static struct ao* published;

static atomic_int streaming;
static _Atomic int64_t init_count;
static _Atomic int64_t error_count;

static int init(struct ao* ao)
{
    // Forced, whatever the file has: libmpv converts to it in its filter chain.
    ao->format = AF_FORMAT_FLOATP;
    ao->samplerate = VARDLE_AO_SAMPLE_RATE;
    mp_chmap_from_channels(&ao->channels, VARDLE_AO_CHANNELS);
    ao->device_buffer = VARDLE_AO_DEVICE_BUFFER;

    pthread_mutex_lock(&driver_lock);
    published = ao;
    pthread_mutex_unlock(&driver_lock);
    atomic_fetch_add(&init_count, 1);
    return 0;
}

static void uninit(struct ao* ao)
{
    // Taking the lock waits for a read in progress, so libmpv frees the buffer
    // only after the audio thread has let go of it. An output that was already
    // replaced by a newer one must not unpublish its successor.
    pthread_mutex_lock(&driver_lock);
    bool was_published = published == ao;
    if (was_published)
        published = NULL;
    pthread_mutex_unlock(&driver_lock);
    if (was_published)
        atomic_store_explicit(&streaming, 0, memory_order_release);
}

static void reset(struct ao* ao)
{
    (void)ao;
    atomic_store_explicit(&streaming, 0, memory_order_release);
}

static void start(struct ao* ao)
{
    (void)ao;
    atomic_store_explicit(&streaming, 1, memory_order_release);
}

int32_t vardle_ao_read(float* left, float* right, int32_t frames, int64_t delay_ns)
{
    if (pthread_mutex_trylock(&driver_lock) != 0)
        return -1;

    struct ao* ao = published;
    if (!ao) {
        pthread_mutex_unlock(&driver_lock);
        return -1;
    }
    if (ao->format != AF_FORMAT_FLOATP || ao->samplerate != VARDLE_AO_SAMPLE_RATE
        || ao->channels.num != VARDLE_AO_CHANNELS) {
        atomic_fetch_add(&error_count, 1);
        pthread_mutex_unlock(&driver_lock);
        return -1;
    }
    if (!left || !right || frames <= 0) {
        pthread_mutex_unlock(&driver_lock);
        return left && right ? 0 : -1;
    }

    // libmpv 0.35 wants the time the last frame is heard in microseconds of
    // its own clock; ao_read_data pads the rest of both planes with silence.
    void* planes[2] = {left, right};
    int got = ao_read_data(ao, planes, frames, mp_time_us() + delay_ns / 1000);

    pthread_mutex_unlock(&driver_lock);
    return got;
}

int32_t vardle_ao_is_streaming(void)
{
    return atomic_load_explicit(&streaming, memory_order_acquire);
}

int64_t vardle_ao_init_count(void)
{
    return atomic_load(&init_count);
}

int64_t vardle_ao_error_count(void)
{
    return atomic_load(&error_count);
}

const char* vardle_ao_description(void)
{
    return VARDLE_AO_DESCRIPTION;
}

const struct ao_driver audio_out_pcm = {
    .name = "pcm",
    .description = VARDLE_AO_DESCRIPTION,
    .init = init,
    .uninit = uninit,
    .reset = reset,
    .start = start,
};
