// The fixed message fragments of the difference builders.
#pragma once

inline constexpr const char *MSG_OUT_OF_MEMORY = "メモリが足りなくなってしまいました。szﾟ";
