// A system test outside platform/.
#ifdef _WIN32
#endif
