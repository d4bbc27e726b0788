/*
 * Numbers the resources; KavorModule.cpp passes 101 for the module and 102 for its class.
 */
#pragma once
#define IDS_PROJNAME 100
#define IDR_KAVOR 101
#define IDR_DTMCORE 102
