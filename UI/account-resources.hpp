#pragma once

/* The pictures of the sign-in and course windows live in a resource file of
 * the static client library, which the linker keeps only when someone asks
 * for it: every window of these areas calls this first. GUI thread only. */

void InitAccountResources();
