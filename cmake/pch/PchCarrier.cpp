// Carries the precompiled headers that the components reuse.
