/*
 * Holds the resource number that satellite.cpp hands over with its class.
 */
#pragma once
#define IDR_CHANNEL_COLLECTION 101
