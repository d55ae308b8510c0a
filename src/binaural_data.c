#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* strtof_l */
#endif
#include "binaural_data.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "m_pd.h"
#include "s_stuff.h"

/* ---- numbers ---- */

static int is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static int is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static float parse_slowly(const char *text, char **end)
{
    /* the file's decimal point is a full stop, whatever locale the game set */
    static locale_t c_locale;
    if (!c_locale)
        c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c_locale ? strtof_l(text, end, c_locale) : strtof(text, end);
}

float binaural_parse_number(const char *text, char **end)
{
    static const double tens[23] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
        1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static const double tenths[23] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8,
        1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
    const char *p = text, *first;
    uint64_t m = 0; /* the significant digits, if no more than 19 */
    long digits = 0, scale = 0;
    int seen = 0, negative = 0;
    double d;
    uint64_t bits;
    float f;
    while (is_space(*p))
        p++;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    /* hexadecimal, infinities, NaNs and whatever does not read: strtof's */
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return parse_slowly(text, end);
    for (first = p; *p == '0'; p++)
        ;
    seen = p > first;
    for (first = p; is_digit(*p); p++)
        m = m * 10 + (uint64_t)(*p - '0');
    digits = p - first;
    if (*p == '.')
    {
        const char *point = ++p;
        if (!digits)
            while (*p == '0')
                p++;
        for (first = p; is_digit(*p); p++)
            m = m * 10 + (uint64_t)(*p - '0');
        digits += p - first;
        scale = -(long)(p - point);
        seen |= p > point;
    }
    if (!(seen | (digits > 0)))
        return parse_slowly(text, end);
    if (*p == 'e' || *p == 'E')
    {
        const char *q = p + 1;
        int exponent_negative = 0;
        long exponent = 0;
        if (*q == '+' || *q == '-')
            exponent_negative = *q++ == '-';
        if (is_digit(*q))
        {
            for (; is_digit(*q); q++)
                if ((exponent = exponent * 10 + (*q - '0')) > 100000)
                    return parse_slowly(text, end);
            scale += exponent_negative ? -exponent : exponent;
            p = q;
        }
    }
    if (digits > 19)
        return parse_slowly(text, end);
    if (m == 0)
        f = 0.0f;
    else
    {
        if (scale < -22 || scale > 22)
            return parse_slowly(text, end);
        /* m is exact or rounded once, the power of ten too, the product once
           more: d is within two units in its last place of the value. Unless
           that is as near a point halfway between two floats, d rounds to
           the float nearest to the value. */
        d = (double)m * (scale < 0 ? tenths[-scale] : tens[scale]);
        memcpy(&bits, &d, sizeof bits);
        if ((uint32_t)(bits & 0x1fffffff) - (0x10000000u - 4u) <= 8u)
            return parse_slowly(text, end);
        f = (float)d;
    }
    if (end)
        *end = (char *)p;
    return negative ? -f : f;
}

/* ---- reading ---- */

#define READ_CHUNK (64 * 1024)

/* A window on the file: bytes [pos, len) of buf are unread, and a zero byte
   follows them. */
typedef struct _source
{
    int fd;
    char buf[READ_CHUNK + 1];
    size_t pos, len;
    size_t before; /* bytes of the file before buf */
    int ended;
} t_source;

/* Too large for the stack of whichever thread makes the object; Pd's lock
   keeps it to one reader at a time. */
static t_source binaural_source;

/* Keeps the unread bytes, moved to the front, and reads more after them:
   0 when no more came. Never reads past the span the blocks may take, and
   one byte beyond it, so that a number running over the bound shows. */
static int refill(t_source *s)
{
    size_t room, limit = (size_t)BINAURAL_DATA_SPAN_MAX + 1;
    ssize_t got;
    if (s->ended)
        return 0;
    memmove(s->buf, s->buf + s->pos, s->len - s->pos);
    s->before += s->pos;
    s->len -= s->pos;
    s->pos = 0;
    room = READ_CHUNK - s->len;
    if (s->before + s->len + room > limit)
        room = limit - (s->before + s->len);
    do
        got = room ? read(s->fd, s->buf + s->len, room) : 0;
    while (got < 0 && errno == EINTR);
    if (got <= 0)
    {
        s->ended = 1;
        s->buf[s->len] = 0;
        return 0;
    }
    s->len += (size_t)got;
    s->buf[s->len] = 0;
    return 1;
}

/* A free line, up to and including its newline. */
static int skip_line(t_source *s)
{
    size_t taken = 0;
    for (;;)
    {
        const char *newline = memchr(s->buf + s->pos, '\n', s->len - s->pos);
        if (newline)
        {
            size_t n = (size_t)(newline - (s->buf + s->pos));
            s->pos += n + 1;
            return taken + n <= BINAURAL_DATA_LINE_MAX ? 0 : -1;
        }
        taken += s->len - s->pos;
        s->pos = s->len;
        if (taken > BINAURAL_DATA_LINE_MAX || !refill(s))
            return -1;
    }
}

static void skip_space(t_source *s)
{
    for (;;)
    {
        while (s->pos < s->len && is_space(s->buf[s->pos]))
            s->pos++;
        if (s->pos < s->len || !refill(s))
            return;
    }
}

/* The next number, after white space. Its text must end inside the window
   for the parser to have seen all of it: else the window moves on and the
   number is read again, so that a number of any length up to the window's
   size reads whole. */
static int read_number(t_source *s, float *value)
{
    char *end;
    const char *after;
    skip_space(s);
    for (;;)
    {
        *value = binaural_parse_number(s->buf + s->pos, &end);
        for (after = end; after < s->buf + s->len && !is_space(*after); after++)
            ;
        if (after < s->buf + s->len || s->ended)
            break;
        if (s->pos == 0 && s->len == READ_CHUNK)
            return -1;
        refill(s);
    }
    if (end == s->buf + s->pos)
        return -1;
    s->pos = (size_t)(end - s->buf);
    if (s->before + s->pos > BINAURAL_DATA_SPAN_MAX)
        return -1;
    return fabsf(*value) <= BINAURAL_DATA_VALUE_MAX ? 0 : -1;
}

int binaural_read_data(int fd, float (*table)[2][BINAURAL_TAPS])
{
    t_source *s = &binaural_source;
    int i, j;
    float value;
    s->fd = fd;
    s->pos = s->len = s->before = 0;
    s->ended = 0;
    s->buf[0] = 0;
    for (i = 0; i < BINAURAL_ROWS; i++)
    {
        if (skip_line(s))
            return -1;
        for (j = 0; j < BINAURAL_TAPS; j++)
        {
            if (read_number(s, &value))
                return -1;
            table[i][0][j] = value;
            if (read_number(s, &value))
                return -1;
            table[i][1][j] = value;
        }
        skip_space(s);
    }
    return 0;
}

/* ---- finding and keeping ---- */

typedef struct _kept_file
{
    unsigned long used; /* when last asked for; 0: an empty slot */
    char path[MAXPDSTRING];
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    int loaded;
    float table[BINAURAL_ROWS][2][BINAURAL_TAPS];
} t_kept_file;

static t_kept_file binaural_kept[BINAURAL_DATA_FILES_KEPT];
static unsigned long binaural_kept_clock;

static int same_file(const t_kept_file *k, const char *path, const struct stat *st)
{
    return k->used && k->device == st->st_dev && k->inode == st->st_ino && k->size == st->st_size
        && k->modified.tv_sec == st->st_mtim.tv_sec && k->modified.tv_nsec == st->st_mtim.tv_nsec
        && !strcmp(k->path, path);
}

/* The file's path in one folder of the search, as Pd's sys_trytoopenone
   makes it; 0 when it would not fit. */
static int path_in(const char *dir, char *path)
{
    const char *home = getenv("HOME");
    char expanded[MAXPDSTRING];
    size_t n;
    if (strlen(dir) + strlen(BINAURAL_DATA_FILE) + 4 > MAXPDSTRING)
        return 0;
    if (dir[0] == '~' && (dir[1] == 0 || dir[1] == '/'))
        snprintf(expanded, sizeof expanded, "%s%s", home ? home : "", home ? dir + 1 : "");
    else
        snprintf(expanded, sizeof expanded, "%s", dir);
    n = strlen(expanded);
    return snprintf(path, MAXPDSTRING, "%s%s" BINAURAL_DATA_FILE, expanded,
        n && expanded[n - 1] != '/' ? "/" : "") < MAXPDSTRING;
}

/* Opens the file in one folder: a descriptor; -1 when there is nothing to
   open there (no file, a folder, no access), the search going on; -2 when
   what is there is not a regular file, which a read could wait on for good
   (a FIFO) or never finish (a device). */
static int open_in(const char *dir, char *path, struct stat *st)
{
    int fd;
    if (!path_in(dir, path) || stat(path, st) < 0 || S_ISDIR(st->st_mode))
        return -1;
    if (!S_ISREG(st->st_mode))
        return -2;
    /* not blocking, should it have been replaced since */
    if ((fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0)
        return -1;
    if (fstat(fd, st) < 0 || !S_ISREG(st->st_mode))
    {
        close(fd);
        return S_ISDIR(st->st_mode) ? -1 : -2;
    }
    return fd;
}

/* The folders of open_via_path for a relative name, in its order. */
static int find(const char *dir, char *path, struct stat *st)
{
    const t_namelist *lists[3];
    const t_namelist *nl;
    int fd, k;
    if ((fd = open_in(dir, path, st)) != -1)
        return fd;
    lists[0] = STUFF->st_temppath;
    lists[1] = STUFF->st_searchpath;
    lists[2] = sys_usestdpath ? STUFF->st_staticpath : 0;
    for (k = 0; k < 3; k++)
        for (nl = lists[k]; nl; nl = nl->nl_next)
            if ((fd = open_in(nl->nl_string, path, st)) != -1)
                return fd;
    return -1;
}

/* The file's slot if it is kept unchanged (*read_already set), else the slot
   of an earlier state of the same path, else the least recently asked for. */
static t_kept_file *kept_slot(const char *path, const struct stat *st, int *read_already)
{
    t_kept_file *oldest = &binaural_kept[0];
    int i;
    for (i = 0; i < BINAURAL_DATA_FILES_KEPT; i++)
        if (same_file(&binaural_kept[i], path, st))
        {
            *read_already = 1;
            return &binaural_kept[i];
        }
    *read_already = 0;
    for (i = 0; i < BINAURAL_DATA_FILES_KEPT; i++)
        if (binaural_kept[i].used && !strcmp(binaural_kept[i].path, path))
            return &binaural_kept[i];
    for (i = 1; i < BINAURAL_DATA_FILES_KEPT; i++)
        if (binaural_kept[i].used < oldest->used)
            oldest = &binaural_kept[i];
    return oldest;
}

int binaural_data_load(const char *dir, float (*table)[2][BINAURAL_TAPS], char *found_dir)
{
    char path[MAXPDSTRING], *slash;
    struct stat st, after;
    t_kept_file *k;
    int fd, read_already;
    found_dir[0] = 0;
    fd = find(dir, path, &st);
    if (fd == -1)
        return BINAURAL_DATA_NONE;
    strcpy(found_dir, path);
    if ((slash = strrchr(found_dir, '/')))
        *slash = 0;
    if (fd == -2)
        return BINAURAL_DATA_FAILED;
    k = kept_slot(path, &st, &read_already);
    if (!read_already)
    {
        k->used = 0;
        k->loaded = !binaural_read_data(fd, k->table);
        /* a file written while it was read is read again next time */
        if (!fstat(fd, &after) && after.st_size == st.st_size
            && after.st_mtim.tv_sec == st.st_mtim.tv_sec && after.st_mtim.tv_nsec == st.st_mtim.tv_nsec)
        {
            strcpy(k->path, path);
            k->device = st.st_dev;
            k->inode = st.st_ino;
            k->size = st.st_size;
            k->modified = st.st_mtim;
        }
        else
            k->path[0] = 0;
    }
    close(fd);
    if (k->loaded)
        memcpy(table, k->table, sizeof(k->table));
    k->used = k->path[0] ? ++binaural_kept_clock : 0;
    return k->loaded ? BINAURAL_DATA_LOADED : BINAURAL_DATA_FAILED;
}
