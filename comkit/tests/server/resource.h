/*
 * Resource numbers that the test server hands to comkit for its application and two classes.
 */
#pragma once
#define IDR_APPID 101
#define IDR_WIDGET 102
#define IDR_FAULTY 103
