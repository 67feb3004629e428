import { useEffect, useState, useSyncExternalStore } from "react";

// A small observable state holder; each page-state module is one.
export abstract class Store<S extends object> {
  private listeners = new Set<() => void>();

  protected constructor(private current: S) {}

  get state(): S {
    return this.current;
  }

  protected set(change: Partial<S>): void {
    this.current = { ...this.current, ...change };
    this.listeners.forEach((listener) => listener());
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): S => this.current;

  abstract start(): void;
  abstract dispose(): void;
}

// Gives a component its own instance, started on mount and disposed on unmount.
export function useOwnedStore<T extends Store<object>>(create: () => T): T {
  const [store] = useState(create);
  useSyncExternalStore(store.subscribe, store.getSnapshot);
  useEffect(() => {
    store.start();
    return () => store.dispose();
  }, [store]);
  return store;
}

// Follows a store that another component owns.
export function useStoreState<S extends object>(store: Store<S>): S {
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}
