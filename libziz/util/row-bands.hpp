#pragma once
/* Rows of one large piece of work (a turned sprite, a picture's
 * conversion) spread over a few helper threads. The calling thread takes
 * bands too and returns only when every band is done, so the work stays
 * one synchronous call on the thread that asked for it; callers must give
 * bands that never share memory they write. One job runs at a time; a
 * band must not start another job. */
#include <functional>

namespace row_bands {

/* Calls rows(a, b) over y0..y1 in bands (half-open); small jobs run on the
 * calling thread alone. */
void run(int y0, int y1, const std::function<void(int a, int b)> &rows);

} // namespace row_bands
