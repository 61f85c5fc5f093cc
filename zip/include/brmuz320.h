/*
 * brmuz320: the unzip library of Tarnel. A C interface modelled on the Info-ZIP
 * UnZip library (same options, result codes, callbacks and message texts),
 * implemented on libzip. Tarnel loads it by file name (libbrmuz320.so) and
 * calls it from one thread; callbacks are made only from within the calls.
 * Texts are NUL-terminated UTF-8.
 */
#ifndef BRMUZ320_H
#define BRMUZ320_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(BRMUZ320_BUILDING)
#define BRMUZ320_API __attribute__((visibility("default")))
#else
#define BRMUZ320_API
#endif

/* Result codes: those of Info-ZIP unzip's exit status. */
enum {
    BRMUZ_OK = 0,
    BRMUZ_WARN = 1,    /* warnings, processing completed */
    BRMUZ_ERR = 2,     /* a generic error in the archive format */
    BRMUZ_BADERR = 3,  /* a severe error in the archive format */
    BRMUZ_MEM = 4,     /* not enough memory */
    BRMUZ_MEM2 = 5,
    BRMUZ_MEM3 = 6,
    BRMUZ_MEM4 = 7,
    BRMUZ_MEM5 = 8,
    BRMUZ_NOZIP = 9,   /* not a zip archive, or not found */
    BRMUZ_PARAM = 10,  /* bad parameters */
    BRMUZ_FIND = 11,   /* no matching entry */
    BRMUZ_BOMB = 12,   /* entries overlap: a zip bomb, refused (as Debian's unzip) */
    BRMUZ_DISK = 50,   /* disk full */
    BRMUZ_EOF = 51,    /* unexpected end of archive */
    BRMUZ_CTRLC = 80,  /* stopped through the service callback */
    BRMUZ_UNSUP = 81,  /* unsupported compression or encryption */
    BRMUZ_BADPWD = 82  /* no correct password */
};

#define BRMUZ_MAX_NAMES 1023

/* Answers of the replace callback. */
enum {
    BRMUZ_DO_NOT_OVERWRITE = 100,
    BRMUZ_OVERWRITE_THIS = 102,
    BRMUZ_OVERWRITE_ALL = 103,
    BRMUZ_OVERWRITE_NONE = 104
};

typedef int32_t (*BrmUnzipPrint)(const char* text, uint32_t count);
typedef void (*BrmUnzipSound)(void);
/* replace(path): the file about to be overwritten, as the messages show it
 * (extraction folder joined with the name); returns one of the answers above. */
typedef int32_t (*BrmUnzipReplace)(const char* name);
/* password(buffer, size, prompt, entry name): 0 with the password written, 1 for
 * none. Asked when an encrypted entry needs a password that the last one given
 * does not open, at most three times per entry; after a 1 or an empty password
 * nothing more is asked in the call. */
typedef int32_t (*BrmUnzipPassword)(char* buffer, int32_t size, const char* prompt, const char* name);
/* message: one call per entry of a listing, folders included: packed size
 * (without the 12-byte header of traditional encryption), size, compression
 * factor in percent, local date and time (four-digit year), 't' or 'b' for a
 * text or binary entry, the name with "/" separators, the method name as
 * Info-ZIP lists it ("Stored", "Defl:N", ...), CRC, and 'E' for an encrypted
 * entry or ' '. Sizes above 32 bits are given as 0xFFFFFFFF. */
typedef void (*BrmUnzipMessage)(uint32_t packedSize, uint32_t size, int16_t factor,
                                uint32_t day, uint32_t month, uint32_t year,
                                uint32_t hour, uint32_t minute, char flag,
                                const char* name, const char* method,
                                uint32_t crc, char encryption);
/* service(entry name, length of the name in bytes): called once per entry
 * before it is tested or extracted; returns 1 to stop (result 80). */
typedef int32_t (*BrmUnzipService)(const char* text, uint32_t number);

/* The callback record; the library fills the totals and the comment length. */
typedef struct BrmUnzipCallbacks {
    BrmUnzipPrint print;
    BrmUnzipSound sound;
    BrmUnzipReplace replace;
    BrmUnzipPassword password;
    BrmUnzipMessage message;
    BrmUnzipService service;
    uint32_t totalSizeCompressed;
    uint32_t totalSize;
    int32_t compressionFactor;
    uint32_t numMembers;
    uint16_t commentLength;
} BrmUnzipCallbacks;

/* The option record: 15 flags, then the archive path and the extraction folder. */
typedef struct BrmUnzipOptions {
    int32_t extractOnlyNewer;
    int32_t spacesToUnderscores;
    int32_t promptToOverwrite;
    int32_t quietLevel;        /* 0 all messages, 1 fewer, 2 none */
    int32_t toStdout;          /* always 0 */
    int32_t test;
    int32_t list;
    int32_t freshen;
    int32_t displayComment;
    int32_t useFolderNames;
    int32_t overwrite;
    int32_t crToCrlf;
    int32_t archiveInfo;       /* always 0 */
    int32_t caseSensitive;
    int32_t privileges;        /* always 0 */
    const char* archivePath;
    const char* extractFolder; /* a text of one NUL for a listing */
} BrmUnzipOptions;

typedef struct BrmVersionBytes {
    uint8_t major;
    uint8_t minor;
    uint8_t patchLevel;
    uint8_t reserved;
} BrmVersionBytes;

/* The version record: 64 bytes. */
typedef struct BrmUnzipVersion {
    uint32_t length;           /* 64 */
    uint32_t flags;
    char beta[10];
    char date[20];
    char zlib[10];
    BrmVersionBytes unzip;
    BrmVersionBytes zipinfo;
    BrmVersionBytes os2dll;
    BrmVersionBytes windll;
} BrmUnzipVersion;

/* Extracts, tests or lists the archive of the options. includeCount 0 means
 * every entry; names may hold the wildcards "*" and "?". The list flag wins
 * over the others, then the comment flag (the comment alone), then test.
 * Returns a result code above. */
BRMUZ320_API int32_t Wiz_SingleEntryUnzip(int32_t includeCount, char** includeNames,
                                          int32_t excludeCount, char** excludeNames,
                                          const BrmUnzipOptions* options,
                                          BrmUnzipCallbacks* callbacks);
/* Wiz_SingleEntryUnzip with lists of any length: includeNames holds
 * includeCount names and excludeNames excludeCount, with no block of 1024
 * slots behind them. An addition of this library, not in Info-ZIP's; callers
 * bind it when it is there and keep to 1023 names otherwise. */
BRMUZ320_API int32_t Wiz_SingleEntryUnzipList(int32_t includeCount, char** includeNames,
                                              int32_t excludeCount, char** excludeNames,
                                              const BrmUnzipOptions* options,
                                              BrmUnzipCallbacks* callbacks);
/* Checks that the file is a readable zip archive, without testing its data.
 * With allCodes not 0 returns 0, 1 (no entries), 3, 9 or 12; with allCodes 0,
 * 0 for an archive and 9 for anything else. */
BRMUZ320_API int32_t Wiz_Validate(const char* archivePath, int32_t allCodes);

/* confirm(wanted): for a caller whose service callback hands its question
 * on without waiting for the answer, returning 0 until an answer it has
 * received said stop. confirm waits for the answers of the oldest wanted
 * service calls not confirmed yet and returns how many of them, in order,
 * said go on before the first that said stop (wanted when none did); the
 * questions of those after them are to be on their way when it returns, so
 * that their answers are in by a later confirm (wanted may be 0 for that).
 * With a confirm installed, the library goes on after a service call before
 * its answer as long as nothing shows of what it does: a file it can write
 * without a name (at most 1 MiB, not asking for a password, in a folder that
 * exists, under a name nothing has) is extracted meanwhile and given its
 * name once confirmed; an entry tested is tested. It confirms them a group
 * at a time (32 entries or 2 MiB, the answers of one group asked for while
 * the next is extracted), everything before anything else (a folder made, a
 * file replaced, a question asked), and before it returns; what was done for
 * the entries from the one answered stop on leaves nothing, and the result
 * is 80. Their messages have been given already, after their service calls:
 * the caller drops what came after a stop. */
typedef int32_t (*BrmUnzipConfirm)(uint32_t wanted);
/* Installs confirm for the next calls (null: none, every service call's
 * answer is final). An addition of this library, not in Info-ZIP's; callers
 * bind it when it is there. Returns 1. */
BRMUZ320_API int32_t Wiz_SetConfirm(BrmUnzipConfirm confirm);
/* Fills the version record when its length is at least 64. */
BRMUZ320_API void UzpVersion2(BrmUnzipVersion* version);

#ifdef __cplusplus
}
static_assert(sizeof(BrmUnzipVersion) == 64, "the version record is 64 bytes");
#endif

#endif /* BRMUZ320_H */
