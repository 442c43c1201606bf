/*
 * The bottom layer: low() always returns the constant 1.
 */
#pragma once

inline int low() { return 1; }
