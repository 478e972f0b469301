// A message the person asked to edit from elsewhere than its row, as Up in an empty composer asks
// for their last one; its row opens its editor and takes the request.
class EditingRequest {
  message = $state<string | null>(null);

  ask(message: string): void {
    this.message = message;
  }

  // True when the request was for this message, which takes it.
  take(message: string): boolean {
    if (this.message !== message) return false;
    this.message = null;
    return true;
  }
}

export const editing_request = new EditingRequest();
