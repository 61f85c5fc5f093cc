/*
 * brmz320: the zip library of Tarnel. A C interface modelled on the Info-ZIP
 * Zip library (same options, result codes, callbacks and message texts),
 * implemented on libzip and zlib. Tarnel loads it by file name (libbrmz320.so)
 * and calls it from one thread; callbacks are made only from within ZpArchive.
 * Texts are NUL-terminated UTF-8.
 */
#ifndef BRMZ320_H
#define BRMZ320_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(BRMZ320_BUILDING)
#define BRMZ320_API __attribute__((visibility("default")))
#else
#define BRMZ320_API
#endif

/* Result codes: those of Info-ZIP zip's exit status. */
enum {
    BRMZ_OK = 0,      /* finished */
    BRMZ_EOF = 2,     /* unexpected end of an archive being updated */
    BRMZ_FORM = 3,    /* an archive being updated is not valid */
    BRMZ_MEM = 4,     /* not enough memory */
    BRMZ_LOGIC = 5,   /* internal logic error */
    BRMZ_BIG = 6,     /* entry too large */
    BRMZ_NOTE = 7,    /* invalid comment format */
    BRMZ_TEST = 8,    /* test of the new archive failed */
    BRMZ_ABORT = 9,   /* stopped through the service callback */
    BRMZ_TEMP = 10,   /* temporary file error */
    BRMZ_READ = 11,   /* read or seek error */
    BRMZ_NONE = 12,   /* nothing to do */
    BRMZ_NAME = 13,   /* missing or empty archive */
    BRMZ_WRITE = 14,  /* error writing to a file */
    BRMZ_CREAT = 15,  /* the archive could not be created */
    BRMZ_PARMS = 16,  /* bad parameters */
    BRMZ_OPEN = 18    /* a file could not be opened */
};

/* The largest number of names one ZpArchive call takes: the name list is a
 * block of 1024 pointers whose last used slot holds an empty text. */
#define BRMZ_MAX_NAMES 1023
#define BRMZ_COMMENT_BUFFER 4097

/* print(text, byte count): a message; returns 0. */
typedef int32_t (*BrmZipPrint)(const char* text, uint32_t count);
/* comment(buffer of 4097 bytes): may write a NUL-terminated comment of at most
 * 4096 bytes or leave the buffer unchanged; returns 1. */
typedef int32_t (*BrmZipComment)(char* buffer);
/* password(buffer, size, prompt, entry name): writes the password,
 * NUL-terminated, at most size - 1 bytes, and returns 0; returns 1 when there is none. */
typedef int32_t (*BrmZipPassword)(char* buffer, int32_t size, const char* prompt, const char* name);
/* service(file name, file size): called once per file; returns 1 to stop the job. */
typedef int32_t (*BrmZipService)(const char* name, uint32_t size);

/* The callback record, in this order. */
typedef struct BrmZipCallbacks {
    BrmZipPrint print;
    BrmZipComment comment;
    BrmZipPassword password;
    BrmZipService service;
} BrmZipCallbacks;

/* The option record: three texts, 28 32-bit flags, then the level character. */
typedef struct BrmZipOptions {
    const char* date;         /* date for the two date flags, "mmddyyyy" */
    const char* rootFolder;   /* made current for the call when not empty */
    const char* tempFolder;   /* holds the temporary archive when not empty */
    int32_t useTempFolder;
    int32_t suffixes;         /* not used */
    int32_t encrypt;          /* AES-256 (WinZip AE-2) with the password callback */
    int32_t includeSystemAndHidden;
    int32_t storeVolumeLabel; /* no volume labels on this platform: no effect */
    int32_t noExtraAttributes;
    int32_t noFolderEntries;
    int32_t excludeAfterDate;
    int32_t includeAfterDate;
    int32_t verbose;
    int32_t quiet;
    int32_t crlfToLf;
    int32_t lfToCrlf;
    int32_t junkFolderNames;
    int32_t grow;
    int32_t dosNames;         /* not used */
    int32_t move;
    int32_t deleteEntries;
    int32_t update;
    int32_t freshen;
    int32_t junkSfx;          /* not used */
    int32_t latestTime;
    int32_t comment;
    int32_t offsets;          /* not used */
    int32_t privileges;       /* not used */
    int32_t encryptionSupported; /* read only: set by ZpGetOptions */
    int32_t recurse;          /* 0 none, 1 as zip -r, 2 as zip -R */
    int32_t repair;           /* not used */
    char level;               /* '0' to '9' */
} BrmZipOptions;

/* Installs the callbacks for the next calls. Returns 1, or 0 when a pointer is null. */
BRMZ320_API int32_t ZpInit(const BrmZipCallbacks* callbacks);
/* Copies the options for the next ZpArchive. Returns 1. */
BRMZ320_API int32_t ZpSetOptions(const BrmZipOptions* options);
/* The options in force; text pointers stay valid until the next ZpSetOptions. */
BRMZ320_API BrmZipOptions ZpGetOptions(void);
/* Runs one job on count names (files, folders or wildcard patterns) for the
 * archive at path. Returns a result code above; more than BRMZ_MAX_NAMES
 * names is BRMZ_PARMS. */
BRMZ320_API int32_t ZpArchive(int32_t count, const char* archivePath, char** names);

/* ZpArchive without the block: names holds count names, any number of them
 * (no empty text after them is needed). An addition of this library, not in
 * Info-ZIP's; callers bind it when it is there and fall back to ZpArchive
 * and its 1023 names otherwise. */
BRMZ320_API int32_t ZpArchiveList(int32_t count, const char* archivePath, char** names);

/* check(): called once per ZpArchive that writes an archive, when every entry
 * has been written and before the archive takes its place; returns 1 to stop
 * the job as the service callback does (result BRMZ_ABORT, nothing kept).
 * For a caller whose service callback hands its question on without waiting
 * for the answer. */
typedef int32_t (*BrmZipFinalCheck)(void);
/* Installs check for the next calls (null: none). An addition of this
 * library, not in Info-ZIP's; callers bind it when it is there. Returns 1. */
BRMZ320_API int32_t ZpSetFinalCheck(BrmZipFinalCheck check);

#ifdef __cplusplus
}
#endif

#endif /* BRMZ320_H */
