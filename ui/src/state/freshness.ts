// Orders the values a view holds by when they were made: a read by the moment it (or the load it
// belongs to) was sent, a user's change by the moment it was made. Answers arrive late and out of
// order; an older value never replaces a newer one.
export class Freshness<K> {
  private clock = 0;
  private stamps = new Map<K, number>();

  // A stamp later than every one handed out before.
  next(): number {
    return ++this.clock;
  }

  // Whether the value held under key was made after stamp.
  changedSince(key: K, stamp: number): boolean {
    return (this.stamps.get(key) ?? 0) > stamp;
  }

  // Takes a value made at stamp for key unless a newer one is held; true when taken.
  take(key: K, stamp: number): boolean {
    if (this.changedSince(key, stamp)) return false;
    this.stamps.set(key, stamp);
    return true;
  }

  // Records a change made now; it outranks every read sent before it.
  change(key: K): number {
    const stamp = this.next();
    this.stamps.set(key, stamp);
    return stamp;
  }
}
