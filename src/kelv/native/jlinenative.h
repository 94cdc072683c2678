/* The interface of the terminal native library: one query, the size in character
   cells of the terminal behind a descriptor. The launcher resolves it by name after
   loading the library file. */
#ifndef KELV_NATIVE_JLINENATIVE_H_
#define KELV_NATIVE_JLINENATIVE_H_

#ifdef __cplusplus
extern "C" {
#endif

/* The exported name of the size query. */
#define JLINENATIVE_WINDOW_SIZE_SYMBOL "jlinenative_window_size"

/* Stores the width and height of the terminal behind `fd` and returns 0, or returns
   the system's error number (never 0) when `fd` is no terminal or cannot be asked.
   Async-signal-safe; touches nothing but the descriptor. */
typedef int (*jlinenative_window_size_fn)(int fd, int* columns, int* lines);

int jlinenative_window_size(int fd, int* columns, int* lines);

#ifdef __cplusplus
}
#endif

#endif /* KELV_NATIVE_JLINENATIVE_H_ */
