// The label button control: a push button with a label in front of it, widened for a long button text.
#pragma once

// The button's width for a text that needs `needed` pixels: grown from `width` in steps of 75 until it is at least
// `needed`; never narrower.
int GrownButtonWidth(int width, double needed);
