/*
 * Numbers the resources that the server module and its class entry refer to.
 */
#pragma once
#define IDR_APPID 101
#define IDR_TESTDTM 102
